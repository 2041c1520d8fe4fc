// Checks several SVG drawings as the SVG content documents of an EPUB 3 in
// one Java process: the checker's messages of each, then a line
// "RESULT <path> <status>" (0 when it found nothing wrong).
// Run: java -cp /usr/share/java/epubcheck.jar SvgCheckBatch.java FILE...
import com.adobe.epubcheck.tool.EpubChecker;

public class SvgCheckBatch {
  public static void main(String[] args) {
    for (String path : args) {
      int status = new EpubChecker().run(new String[] {path, "--mode", "svg", "-v", "3.0", "--quiet"});
      System.out.println("RESULT " + path + " " + status);
    }
  }
}
